// The product form: one article's sheet, new or existing.
export { ProductForm } from './ProductForm';
export type { ProductFormProps } from './ProductForm';
